// The ratings, reviews and feedback views.
import './community.css';

export { CommunitySection, GameCommunitySection } from './CommunitySection';
export { FeedbackDialog, type FeedbackDialogProps } from './FeedbackDialog';
export { RatingPanel } from './RatingPanel';
export { ReportReviewDialog, WithdrawReviewDialog } from './ReviewActions';
export { ReviewDialog } from './ReviewDialog';
export { ReviewItem, ReviewsPanel, type Review } from './ReviewsPanel';
export { RatingBadge, RatingSummary, StarInput, StarRow } from './Stars';
